// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <pugixml.hpp>

#include <string>

// A reply document: root "response", first child "status" with the word, then the elements the
// exchange adds in the order they are added.
class XmlReply
{
public:
    explicit XmlReply(const std::string &status);

    pugi::xml_node root() const { return document.document_element(); }
    // Adds <name>text</name> below parent (the root when parent is null).
    pugi::xml_node add(const char *name, const std::string &text = std::string(),
                       pugi::xml_node parent = pugi::xml_node());
    std::string text() const;

    static std::string status(const std::string &word) { return XmlReply(word).text(); }

private:
    pugi::xml_document document;
};
