/*
 * Resets the string and node allocation hooks and the double-byte mode around each test, and drops
 * captured reports before it starts.
 */
#include "orv_template_fixture.h"

#include "orv_templates/orv_node_alloc.h"
#include "orv_templates/orv_string_support.h"

void OrvTemplateTest::SetUp() {
    orvx_string_alloc_reset();
    orvx_node_alloc_reset();
    orvx_set_double_byte_text(false);
    reports_.clear();
}

void OrvTemplateTest::TearDown() {
    orvx_string_alloc_reset();
    orvx_node_alloc_reset();
    orvx_set_double_byte_text(false);
}
