#include "markupkit.h"

#include <cstring>
#include <new>

#include <pugixml.hpp>

// A document handle is a pugi::xml_document; a node handle is pugixml's node record,
// which lives in the document's memory and so stays valid until the document is freed.
namespace {

pugi::xml_document *as_document(xml_doc_t doc) {
    return reinterpret_cast<pugi::xml_document *>(doc);
}

pugi::xml_node as_node(xml_node_t node) {
    return pugi::xml_node(reinterpret_cast<pugi::xml_node_struct *>(node));
}

xml_node_t as_handle(pugi::xml_node node) {
    return reinterpret_cast<xml_node_t>(node.internal_object());
}

// The first element at or after node in its sibling chain.
pugi::xml_node element_from(pugi::xml_node node) {
    while (node && node.type() != pugi::node_element) {
        node = node.next_sibling();
    }
    return node;
}

// The first element at or after node in its sibling chain named name exactly.
pugi::xml_node element_named_from(pugi::xml_node node, const char *name) {
    for (node = element_from(node); node; node = element_from(node.next_sibling())) {
        if (std::strcmp(node.name(), name) == 0) {
            return node;
        }
    }
    return node;
}

}  // namespace

extern "C" {

xml_doc_t xml_load_buffer(const char *text, size_t size) {
    if (text == nullptr || size == 0) {
        return nullptr;
    }
    auto *doc = new (std::nothrow) pugi::xml_document;
    if (doc == nullptr) {
        return nullptr;
    }
    // load_buffer parses a copy, so the caller keeps ownership of its buffer.
    pugi::xml_parse_result result = doc->load_buffer(text, size);
    if (!result || !doc->document_element()) {
        delete doc;
        return nullptr;
    }
    return reinterpret_cast<xml_doc_t>(doc);
}

int xml_doc_empty(xml_doc_t doc) {
    // A loaded document always has its root element.
    return doc == nullptr;
}

xml_node_t xml_doc_child_by_name(xml_doc_t doc, const char *name) {
    if (doc == nullptr || name == nullptr) {
        return nullptr;
    }
    pugi::xml_node root = as_document(doc)->document_element();
    return root && std::strcmp(root.name(), name) == 0 ? as_handle(root) : nullptr;
}

xml_node_t xml_node_child_by_name(xml_node_t node, const char *name) {
    if (node == nullptr || name == nullptr) {
        return nullptr;
    }
    return as_handle(element_named_from(as_node(node).first_child(), name));
}

xml_node_t xml_node_next_sibling(xml_node_t node) {
    if (node == nullptr) {
        return nullptr;
    }
    return as_handle(element_from(as_node(node).next_sibling()));
}

const char *xml_node_attribute(xml_node_t node, const char *name) {
    if (node == nullptr || name == nullptr) {
        return nullptr;
    }
    pugi::xml_attribute attribute = as_node(node).attribute(name);
    return attribute ? attribute.value() : nullptr;
}

const char *xml_node_text(xml_node_t node) {
    if (node == nullptr) {
        return nullptr;
    }
    pugi::xml_text text = as_node(node).text();
    return text ? text.get() : nullptr;
}

int xml_node_empty(xml_node_t node) {
    return node == nullptr;
}

void xml_doc_close(xml_doc_t doc) {
    delete as_document(doc);
}

}  // extern "C"
