#pragma once

/*
 * Plain XML reading functions for message bodies (NOTIFY, registration state).
 *
 * A document is loaded from a copy of the caller's text, walked through opaque node
 * handles and closed once. Element and attribute names are compared exactly, namespace
 * prefixes included ("dialog-info" does not match "ns:dialog-info").
 *
 * Every function accepts a none document (0) or an empty node and answers empty or none.
 * Texts handed out (attribute values, element texts) are unescaped, NUL-terminated and
 * stay valid until xml_doc_close of their document; callers copy what they keep.
 */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct markupkit_doc *xml_doc_t;   /* 0: no document */
typedef struct markupkit_node *xml_node_t; /* 0: no such node */

/* Loads the size bytes at text (no terminating NUL needed). The caller's buffer may be
 * freed right after the call. 0 when the text does not parse as XML or has no root element. */
xml_doc_t xml_load_buffer(const char *text, size_t size);

/* Nonzero when doc holds no document. */
int xml_doc_empty(xml_doc_t doc);

/* The root element when its name is name, else empty. */
xml_node_t xml_doc_child_by_name(xml_doc_t doc, const char *name);

/* The first child element of node named name, else empty. */
xml_node_t xml_node_child_by_name(xml_node_t node, const char *name);

/* The next sibling element of node, of any name; text, comments and processing
 * instructions are skipped. Empty after the last one. */
xml_node_t xml_node_next_sibling(xml_node_t node);

/* The value of node's attribute name, NULL when node has no such attribute. */
const char *xml_node_attribute(xml_node_t node, const char *name);

/* The first text (or CDATA) child of node, NULL when it has none. */
const char *xml_node_text(xml_node_t node);

/* Nonzero when node is no node. */
int xml_node_empty(xml_node_t node);

/* Frees the document and every text it handed out. */
void xml_doc_close(xml_doc_t doc);

#ifdef __cplusplus
}
#endif
