/*
 * Checks the xml_ functions of markupkit.h on dialog, presence and registration documents and on
 * small texts built for one rule each. A text is loaded into a document handle, the root element
 * is looked up by name, and from there child and sibling lookups lead to the attributes and texts.
 * Nodes and strings belong to the document, so they are used only while it is open, which the Doc
 * guard ensures in most tests. A lookup that finds nothing gives an empty node that further
 * lookups accept, so chains need no check at each step. The last tests load very deep and very
 * long bodies.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "markupkit.h"

namespace {

// Closes its document when the test ends.
struct Doc {
    explicit Doc(const std::string &text) : handle(xml_load_buffer(text.data(), text.size())) {}
    // The handle is null when the text was refused, and closing null is allowed, so tests of bad
    // texts can use the guard as well.
    ~Doc() { xml_doc_close(handle); }
    // A copy would close the same document twice.
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;
    xml_doc_t handle;
};

// Makes a null result comparable and printable, since a std::string must not be built from null.
// An attribute that is present but empty stays "" and so differs from a missing one.
std::string text_or_none(const char *text) {
    return text == nullptr ? "<none>" : text;
}

// Names of node and its following sibling elements, in order.
std::vector<std::string> element_names(xml_node_t node) {
    std::vector<std::string> names;
    for (; !xml_node_empty(node); node = xml_node_next_sibling(node)) {
        names.push_back(text_or_none(xml_node_attribute(node, "id")));
    }
    return names;
}

// RFC 4235, the full dialog state of a confirmed call.
const char kDialogInfo[] = R"(<?xml version="1.0"?>
<dialog-info xmlns="urn:ietf:params:xml:ns:dialog-info"
             version="1" state="full" entity="sip:alice@example.com">
  <dialog id="as7d900as8" call-id="a84b4c76e66710"
          local-tag="1928301774" remote-tag="456887766"
          direction="initiator">
    <state>confirmed</state>
    <duration>274</duration>
    <local>
      <identity display="Alice">sip:alice@example.com</identity>
      <target uri="sip:alice@pc33.example.com">
        <param pname="isfocus" pvalue="true"/>
        <param pname="class" pvalue="personal"/>
      </target>
    </local>
    <remote>
      <identity display="Bob">sip:bob@example.org</identity>
      <target uri="sip:bobster@phone21.example.org"/>
    </remote>
  </dialog>
</dialog-info>
)";

// RFC 3863, a presence document with two tuples and namespaced extensions.
const char kPidf[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<presence xmlns="urn:ietf:params:xml:ns:pidf"
    xmlns:im="urn:ietf:params:xml:ns:pidf:im"
    xmlns:myex="http://id.example.com/presence/"
    entity="pres:someone@example.com">
  <tuple id="bs35r9">
    <status>
      <basic>open</basic>
      <im:im>busy</im:im>
      <myex:location>home</myex:location>
    </status>
    <contact priority="0.8">im:someone@mobilecarrier.net</contact>
    <note xml:lang="en">Don't Disturb Please!</note>
    <note xml:lang="fr">Ne derangez pas, s'il vous plait</note>
    <timestamp>2001-10-27T16:49:29Z</timestamp>
  </tuple>
  <tuple id="eg92n8">
    <status>
      <basic>open</basic>
    </status>
    <contact priority="1.0">mailto:someone@example.com</contact>
  </tuple>
  <note>I'll be in Tokyo next week</note>
</presence>
)";

// RFC 3680, registration state of one address of record with two contacts.
const char kReginfo[] = R"(<?xml version="1.0"?>
<reginfo xmlns="urn:ietf:params:xml:ns:reginfo"
         version="0" state="full">
  <registration aor="sip:user@example.com" id="as9" state="active">
    <contact id="76" state="active" event="registered"
             duration-registered="7322" q="0.8">
      <uri>sip:user@pc887.example.com</uri>
    </contact>
    <contact id="77" state="terminated" event="expired"
             duration-registered="3600" q="0.5">
      <uri>sip:user@university.edu</uri>
    </contact>
  </registration>
</reginfo>
)";

TEST(MarkupkitLoad, DialogInfoDocumentReadsThroughTheTree) {
    Doc doc(kDialogInfo);
    ASSERT_NE(doc.handle, nullptr);
    EXPECT_FALSE(xml_doc_empty(doc.handle));

    xml_node_t root = xml_doc_child_by_name(doc.handle, "dialog-info");
    ASSERT_FALSE(xml_node_empty(root));
    EXPECT_EQ(text_or_none(xml_node_attribute(root, "entity")), "sip:alice@example.com");

    xml_node_t dialog = xml_node_child_by_name(root, "dialog");
    ASSERT_FALSE(xml_node_empty(dialog));
    EXPECT_EQ(text_or_none(xml_node_attribute(dialog, "call-id")), "a84b4c76e66710");
    EXPECT_EQ(text_or_none(xml_node_attribute(dialog, "remote-tag")), "456887766");
    EXPECT_EQ(text_or_none(xml_node_attribute(dialog, "direction")), "initiator");
    EXPECT_EQ(text_or_none(xml_node_text(xml_node_child_by_name(dialog, "state"))), "confirmed");

    xml_node_t remote = xml_node_child_by_name(dialog, "remote");
    xml_node_t identity = xml_node_child_by_name(remote, "identity");
    EXPECT_EQ(text_or_none(xml_node_attribute(identity, "display")), "Bob");
    EXPECT_EQ(text_or_none(xml_node_text(identity)), "sip:bob@example.org");
    EXPECT_EQ(text_or_none(xml_node_attribute(xml_node_child_by_name(remote, "target"), "uri")),
              "sip:bobster@phone21.example.org");

    // Local and remote are kept apart: the local target has its own params.
    xml_node_t local_target = xml_node_child_by_name(xml_node_child_by_name(dialog, "local"), "target");
    xml_node_t param = xml_node_child_by_name(local_target, "param");
    EXPECT_EQ(text_or_none(xml_node_attribute(param, "pname")), "isfocus");
    // The step leads from the "isfocus" param to the "class" one, whose pvalue is "personal". The
    // line breaks between the two elements must not count as siblings.
    param = xml_node_next_sibling(param);
    EXPECT_EQ(text_or_none(xml_node_attribute(param, "pvalue")), "personal");
    EXPECT_TRUE(xml_node_empty(xml_node_next_sibling(param)));

    EXPECT_TRUE(xml_node_empty(xml_node_next_sibling(dialog)));
    EXPECT_TRUE(xml_node_empty(xml_node_next_sibling(root)));
}

TEST(MarkupkitLoad, PidfDocumentKeepsPrefixedNamesApart) {
    Doc doc(kPidf);
    xml_node_t presence = xml_doc_child_by_name(doc.handle, "presence");
    ASSERT_FALSE(xml_node_empty(presence));
    EXPECT_EQ(text_or_none(xml_node_attribute(presence, "entity")), "pres:someone@example.com");

    xml_node_t tuple = xml_node_child_by_name(presence, "tuple");
    // The third entry is the note that follows the tuples inside presence and has no id. It shows
    // that the sibling step goes to the next element of whatever name, not to the next tuple.
    EXPECT_EQ(element_names(tuple), (std::vector<std::string>{"bs35r9", "eg92n8", "<none>"}));

    xml_node_t status = xml_node_child_by_name(tuple, "status");
    EXPECT_EQ(text_or_none(xml_node_text(xml_node_child_by_name(status, "basic"))), "open");
    // The prefix is part of the name and isn't resolved to its namespace: "im:im" is found, while
    // the bare "im" and "location" are not. The same goes for "xml:lang" further down.
    EXPECT_EQ(text_or_none(xml_node_text(xml_node_child_by_name(status, "im:im"))), "busy");
    EXPECT_TRUE(xml_node_empty(xml_node_child_by_name(status, "im")));
    EXPECT_TRUE(xml_node_empty(xml_node_child_by_name(status, "location")));

    // The tuple has two notes, and the lookup by name gives the first in document order, the
    // English one.
    xml_node_t note = xml_node_child_by_name(tuple, "note");
    EXPECT_EQ(text_or_none(xml_node_attribute(note, "xml:lang")), "en");
    EXPECT_EQ(xml_node_attribute(note, "lang"), nullptr);
    EXPECT_EQ(text_or_none(xml_node_text(note)), "Don't Disturb Please!");
}

TEST(MarkupkitLoad, ReginfoDocumentGivesEachContact) {
    Doc doc(kReginfo);
    xml_node_t registration =
        xml_node_child_by_name(xml_doc_child_by_name(doc.handle, "reginfo"), "registration");
    xml_node_t contact = xml_node_child_by_name(registration, "contact");
    ASSERT_FALSE(xml_node_empty(contact));
    EXPECT_EQ(text_or_none(xml_node_attribute(contact, "event")), "registered");
    EXPECT_EQ(text_or_none(xml_node_text(xml_node_child_by_name(contact, "uri"))),
              "sip:user@pc887.example.com");
    // No name is checked in this step; it gives the second contact because that is the next
    // element in the registration.
    contact = xml_node_next_sibling(contact);
    EXPECT_EQ(text_or_none(xml_node_attribute(contact, "event")), "expired");
    EXPECT_EQ(text_or_none(xml_node_attribute(contact, "duration-registered")), "3600");
    EXPECT_TRUE(xml_node_empty(xml_node_next_sibling(contact)));
}

TEST(MarkupkitLoad, TextsThatDoNotLoadGiveNoDocument) {
    // These are an empty text, a missing end tag, a wrong end tag, an attribute value without
    // quotes, and three texts that have no root element.
    const std::vector<std::string> refused = {
        "",
        "<dialog-info>",
        "<dialog-info></dialog>",
        "<a b=1/>",
        "just text",
        "<!-- only a comment -->",
        "<?xml version=\"1.0\"?>",
    };
    for (const std::string &text : refused) {
        Doc doc(text);
        EXPECT_EQ(doc.handle, nullptr) << text;
        // A refused text leaves a null handle, and asking whether that is empty must answer true.
        EXPECT_TRUE(xml_doc_empty(doc.handle)) << text;
    }
    // A null buffer is refused even when the size given with it isn't 0.
    EXPECT_EQ(xml_load_buffer(nullptr, 10), nullptr);
}

TEST(MarkupkitLoad, CallerBufferMayBeFreedAfterTheLoad) {
    // The buffer has no terminating NUL, so a read past its end shows under ASan.
    auto buffer = std::make_unique<char[]>(sizeof kReginfo - 1);
    // sizeof counts the closing NUL of the array, so one is taken off to copy and load the
    // document text alone.
    std::copy(kReginfo, kReginfo + sizeof kReginfo - 1, buffer.get());
    xml_doc_t doc = xml_load_buffer(buffer.get(), sizeof kReginfo - 1);
    // The buffer is freed before the first lookup, so a tree that still pointed into it would be
    // reading freed memory below.
    buffer.reset();
    ASSERT_NE(doc, nullptr);
    xml_node_t registration = xml_node_child_by_name(xml_doc_child_by_name(doc, "reginfo"), "registration");
    EXPECT_EQ(text_or_none(xml_node_attribute(registration, "aor")), "sip:user@example.com");
    xml_doc_close(doc);
}

TEST(MarkupkitLoad, OnlyTheGivenSizeIsRead) {
    const std::string text = "<a>one</a><!-- not a comment";
    // "<a>one</a>" is exactly 10 characters long. Reading on would meet a comment that isn't
    // closed. The substring is a temporary that is gone after this statement, so the document
    // can't rely on it either.
    Doc doc(text.substr(0, 10));
    EXPECT_EQ(text_or_none(xml_node_text(xml_doc_child_by_name(doc.handle, "a"))), "one");
}

TEST(MarkupkitNames, RootIsMatchedExactlyWithItsPrefix) {
    Doc plain("<dialog-info/>");
    Doc prefixed("<ns:dialog-info xmlns:ns=\"urn:ietf:params:xml:ns:dialog-info\"/>");
    struct Case {
        xml_doc_t doc;
        const char *name;
        bool found;
    } cases[] = {
        {plain.handle, "dialog-info", true},   {plain.handle, "Dialog-Info", false},
        {plain.handle, "dialog", false},       {plain.handle, "dialog-info2", false},
        {plain.handle, "", false},             {plain.handle, nullptr, false},
        {prefixed.handle, "dialog-info", false}, {prefixed.handle, "ns:dialog-info", true},
    };
    // The names differ from the root in case, by being shorter or longer, or by the prefix, and
    // none of those may match. The handles in the table are borrowed, so both documents must
    // outlive the loop.
    for (const Case &c : cases) {
        EXPECT_EQ(!xml_node_empty(xml_doc_child_by_name(c.doc, c.name)), c.found)
            << text_or_none(c.name);
    }
}

TEST(MarkupkitNames, ChildIsTheFirstElementOfThatName) {
    Doc doc("<r>text<?pi x?><!-- c --><a id=\"1\"/><b id=\"2\"/><a id=\"3\"/><A id=\"4\"/></r>");
    // The text, instruction and comment before the first element are there to be passed over:
    // neither the comment's text "c" nor the instruction's target "pi" can be found as a child.
    // "a" gives id 1, not 3, and "A" gives 4, since case matters.
    xml_node_t root = xml_doc_child_by_name(doc.handle, "r");
    EXPECT_EQ(text_or_none(xml_node_attribute(xml_node_child_by_name(root, "a"), "id")), "1");
    EXPECT_EQ(text_or_none(xml_node_attribute(xml_node_child_by_name(root, "A"), "id")), "4");
    EXPECT_TRUE(xml_node_empty(xml_node_child_by_name(root, "c")));
    EXPECT_TRUE(xml_node_empty(xml_node_child_by_name(root, "pi")));
    EXPECT_TRUE(xml_node_empty(xml_node_child_by_name(root, nullptr)));
    // A grandchild is not a child.
    Doc nested("<r><x><a/></x></r>");
    EXPECT_TRUE(xml_node_empty(xml_node_child_by_name(xml_doc_child_by_name(nested.handle, "r"), "a")));
}

TEST(MarkupkitNames, NextSiblingSkipsTextCommentsAndInstructions) {
    // Text, a comment, an instruction and a CDATA section all lie between a and b, and the walk
    // must step over them. The text after the last element must not show up as a sibling either.
    Doc doc("<r><a id=\"1\"/> text <!-- c --><?pi x?><![CDATA[cd]]><b id=\"2\"/>\n<c id=\"3\"/>tail</r>");
    xml_node_t first = xml_node_child_by_name(xml_doc_child_by_name(doc.handle, "r"), "a");
    EXPECT_EQ(element_names(first), (std::vector<std::string>{"1", "2", "3"}));
}

TEST(MarkupkitTexts, AttributesAndTextsAreNoneOrUnescaped) {
    Doc doc(R"(<r empty="" q="&quot;x&quot; &amp; y">)"
            R"(<id>&lt;sip:alice@example.com&gt;</id><e/><f></f><g><h>inner</h></g>)"
            R"(<w>   </w><cd><![CDATA[<raw> & text]]></cd><n>&#65;&#x42;</n></r>)");
    xml_node_t root = xml_doc_child_by_name(doc.handle, "r");
    struct Case {
        const char *element;
        std::string text;
    } texts[] = {
        {"id", "<sip:alice@example.com>"},
        {"e", "<none>"},
        {"f", "<none>"},
        {"g", "<none>"},
        {"w", "<none>"},
        {"cd", "<raw> & text"},
        {"n", "AB"},
        {"missing", "<none>"},
    };
    for (const Case &c : texts) {
        EXPECT_EQ(text_or_none(xml_node_text(xml_node_child_by_name(root, c.element))), c.text) << c.element;
    }
    // An attribute that is present but empty gives "", while the empty elements above give null.
    // Callers can thus tell an empty attribute from a missing one, but not an empty element from a
    // missing one.
    EXPECT_EQ(text_or_none(xml_node_attribute(root, "empty")), "");
    EXPECT_EQ(text_or_none(xml_node_attribute(root, "q")), "\"x\" & y");
    EXPECT_EQ(xml_node_attribute(root, "missing"), nullptr);
    EXPECT_EQ(xml_node_attribute(root, "Q"), nullptr);
    EXPECT_EQ(xml_node_attribute(root, nullptr), nullptr);
}

TEST(MarkupkitTexts, Latin1DocumentComesBackAsUtf8) {
    // The byte E9 is the last letter of the word in Latin-1. UTF-8 needs two bytes for the same
    // character, C3 and A9, so the text comes back one byte longer than it went in.
    Doc doc("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xe9</r>");
    EXPECT_EQ(text_or_none(xml_node_text(xml_doc_child_by_name(doc.handle, "r"))), "caf\xc3\xa9");
}

TEST(MarkupkitTexts, TextsStayValidUntilTheDocumentIsClosed) {
    std::string text = kDialogInfo;
    xml_doc_t doc = xml_load_buffer(text.data(), text.size());
    // The overwrite keeps the length, so the string's memory stays where it was and now holds only
    // "x". A tree that pointed into it would show that in the strings read below.
    text.assign(text.size(), 'x');
    xml_node_t dialog = xml_node_child_by_name(xml_doc_child_by_name(doc, "dialog-info"), "dialog");
    const char *id = xml_node_attribute(dialog, "id");
    const char *state = xml_node_text(xml_node_child_by_name(dialog, "state"));
    // Further walks and loads of other documents leave the texts in place.
    Doc other(kPidf);
    // The result is dropped on purpose; the call is made only to see that walking on doesn't
    // disturb the strings already handed out.
    xml_node_next_sibling(dialog);
    EXPECT_EQ(text_or_none(id), "as7d900as8");
    EXPECT_EQ(text_or_none(state), "confirmed");
    // The document is closed after the last use of id and state, which end with it.
    xml_doc_close(doc);
}

TEST(MarkupkitNone, EveryCallOnNoneAnswersNone) {
    EXPECT_TRUE(xml_doc_empty(nullptr));
    EXPECT_TRUE(xml_node_empty(xml_doc_child_by_name(nullptr, "r")));
    EXPECT_TRUE(xml_node_empty(nullptr));
    EXPECT_TRUE(xml_node_empty(xml_node_child_by_name(nullptr, "r")));
    EXPECT_TRUE(xml_node_empty(xml_node_next_sibling(nullptr)));
    EXPECT_EQ(xml_node_attribute(nullptr, "a"), nullptr);
    EXPECT_EQ(xml_node_text(nullptr), nullptr);
    // Nothing can be compared here; the call only has to return, which the Doc guard relies on for
    // refused texts.
    xml_doc_close(nullptr);

    // A chain of lookups through a missing element stays empty to the end.
    Doc doc(kReginfo);
    // The root of this document is "reginfo", so the inner lookup already gives an empty node. The
    // lookups of "dialog" and "state" take it and pass the emptiness on.
    xml_node_t missing = xml_node_child_by_name(xml_doc_child_by_name(doc.handle, "dialog-info"), "dialog");
    EXPECT_TRUE(xml_node_empty(missing));
    EXPECT_EQ(xml_node_text(xml_node_child_by_name(missing, "state")), nullptr);
}

TEST(MarkupkitNetworkBodies, DeepNestingLoadsWithoutCrash) {
    // A loader that calls itself once for each level would need 10,000 nested calls for this text,
    // so the depth tests its use of the stack.
    constexpr int kDepth = 10000;
    std::string text;
    for (int i = 0; i < kDepth; ++i) {
        text += "<d>";
    }
    text += "bottom";
    for (int i = 0; i < kDepth; ++i) {
        text += "</d>";
    }
    Doc doc(text);
    ASSERT_NE(doc.handle, nullptr);
    xml_node_t node = xml_doc_child_by_name(doc.handle, "d");
    // The count starts at 1 because node is already the outermost element. Each pass finds the
    // child inside the condition and steps down to it, so the loop ends with node at the innermost
    // element, whose text is "bottom".
    int depth = 1;
    for (xml_node_t child; !xml_node_empty(child = xml_node_child_by_name(node, "d")); node = child) {
        ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(text_or_none(xml_node_text(node)), "bottom");

    // Unclosed deep nesting is refused.
    Doc unclosed(text.substr(0, text.size() / 2));
    // The whole text has 70,006 characters. The first half holds all the start tags, the inner
    // text, 1249 end tags and a lone "<", which leaves 8751 elements open.
    EXPECT_EQ(unclosed.handle, nullptr);
}

TEST(MarkupkitNetworkBodies, MebibyteBodyLoadsWithoutCrash) {
    std::string text = "<dialog-info entity=\"sip:a@example.com\">";
    int dialogs = 0;
    // The loop stops at the first size of at least 1,048,576 bytes, so the body ends up slightly
    // over a mebibyte and dialogs holds the number of elements written.
    while (text.size() < (1u << 20)) {
        text += "<dialog id=\"" + std::to_string(dialogs++) + "\"><state>early</state></dialog>";
    }
    text += "</dialog-info>";
    Doc doc(text);
    ASSERT_NE(doc.handle, nullptr);
    int seen = 0;
    // The root has only dialog elements as children, so stepping from sibling to sibling must meet
    // as many as were written; fewer would mean that the body was loaded in part.
    for (xml_node_t d = xml_node_child_by_name(xml_doc_child_by_name(doc.handle, "dialog-info"), "dialog");
         !xml_node_empty(d); d = xml_node_next_sibling(d)) {
        ++seen;
    }
    EXPECT_EQ(seen, dialogs);

    // The same body cut short is refused.
    Doc cut(text.substr(0, text.size() - 5));
    // Five characters less turn the end tag "</dialog-info>" into "</dialog-". All dialogs before
    // it are complete, yet no partial document may be returned.
    EXPECT_EQ(cut.handle, nullptr);
}

}  // namespace
