# SPDX-License-Identifier: GPL-3.0-or-later
# Redaction areas read back with OCR (tesseract): text that it reads before, it reads none of
# after a blur or pixelate area is drawn over it.
snapvale_add_test(NAME tst_RedactionOcr SOURCES tst_RedactionOcr.cpp
                  LIBS snapvale_editor snapvale_resources TIMEOUT 180)
