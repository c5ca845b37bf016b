// SPDX-License-Identifier: GPL-3.0-or-later
#include "XmlReply.h"

#include <sstream>

// Builds an XML reply as a pugixml tree and turns it into a string on request. The constructor
// lays down the declaration, the root and the status, so elements from add() always follow the
// status.
XmlReply::XmlReply(const std::string &status)
{
    auto declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    auto response = document.append_child("response");
    response.append_child("status").text().set(status.c_str());
}

pugi::xml_node XmlReply::add(const char *name, const std::string &text, pugi::xml_node parent)
{
    // Empty text leaves the element without content instead of dropping it.
    auto node = (parent ? parent : root()).append_child(name);
    if (!text.empty())
        node.text().set(text.c_str());
    return node;
}

std::string XmlReply::text() const
{
    std::ostringstream out;
    // format_raw writes no indentation or line breaks.
    document.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}
