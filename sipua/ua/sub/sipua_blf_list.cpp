// BLF lists: the list subscription, list NOTIFY bodies handed whole to the phone application (in
// the message or through a file), the stored copy and its re-send.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "msg/body.h"
#include "msg/records.h"
#include "msg/serializer.h"
#include "msg/util.h"
#include "rootfs.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"
#include "ua/sub/sipua_blf_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace {

// Hands the body of a list NOTIFY unparsed to the phone application, either inside the message or
// as the path of a file written under /tmp. The bound stack context owns a copy of the last
// delivered body, so that a resend request can deliver it again without asking the server. Each
// new body replaces that copy, and a terminated list NOTIFY drops it and tells the application so.
constexpr int kRegistered = 2;
constexpr int kTerminated = 3;
// The lParam tells the application how to read the extra data: 0 the body itself, 1 the path of a
// file holding it, 2 no data because the list subscription ended.
constexpr LPARAM kInMessage = 0;
constexpr LPARAM kInFile = 1;
constexpr LPARAM kUnbound = 2;
constexpr int kNameTries = 16;

constexpr sipua_blf_hooks_t kHooks = {core_util_random_number};
sipua_blf_hooks_t g_hooks = kHooks;

int account() { return ecore_context_line_index(); }

bool write_all(int fd, const char* data, int length) {
    // A write may take only part of the data: of 5000 bytes a first call may store 4096, and the
    // next continues at offset 4096 with 904. An interrupted call is repeated, while a result of 0
    // counts as failure and so cannot loop forever.
    for (int done = 0; done < length;) {
        const ssize_t n = write(fd, data + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<int>(n);
    }
    return true;
}

// A new file of a fresh name under the path root, never through a planted link; -1 on failure.
int create_body_file(char (&path)[64]) {
    for (int tries = 0; tries < kNameTries; ++tries) {
        std::snprintf(path, sizeof path, "/tmp/BlfListBody%d-%d.txt", account(), g_hooks.file_number());
        const int fd = rootfs_open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a name already in use is worth another draw. Any other error returns at once, with
        // errno intact for the caller's log.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// By file when bBLFListUseFile is set and the body is large, else (or when that fails) in the message.
void deliver(const char* body, int length) {
    const PhoneContext* phone = sipua_phone_context_get();
    // The limit is inclusive: 3072 bytes go by file, 3071 in the message.
    if (phone != nullptr && phone->blf_list_use_file != 0 && length >= SIPUA_BLF_LIST_FILE_MIN &&
        sipua_blf_list_write_file(length, body) == 1)
        return;
    sipua_phone_post_msg_ex(PHONE_MSG_BLF_LIST_UPDATE, account(), kInMessage, length, body);
}

// A copy of the list body: the bytes as received, or the parts written again for a NOTIFY whose
// body was not received as it stands; 0, or the writer's code.
int copy_list_body(const core_message_t* notify, char** text, size_t* length) {
    int received_length = 0;
    const char* received = core_message_get_received_body(notify, &received_length);
    // In both cases the caller gets an allocated copy it must release with core_util_free,
    // independent of the NOTIFY's lifetime.
    if (received == nullptr) return core_message_body_to_str(notify, text, length);
    *text = core_util_strndup(received, static_cast<size_t>(received_length));
    *length = static_cast<size_t>(received_length);
    return *text != nullptr ? 0 : CORE_NO_MEMORY;
}

void forget_body(ecore_context_t* context) {
    core_util_free(context->blf_list.body);
    // Pointer and length are reset together, so a later resend finds nothing stored.
    context->blf_list = {};
}

}  // namespace

sipua_blf_hooks_t* sipua_blf_hooks() { return &g_hooks; }
void sipua_blf_reset_hooks() { g_hooks = kHooks; }

int sipua_blf_list_subscribe() {
    const LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr || line->active == 0 || line->blf.list_uri[0] == '\0') return -1;
    return sipua_blf_subscribe(line->blf.list_uri, line->blf.period);
}

int sipua_blf_list_on_resubscribe_msg(ORV_MsgQueueHelper::msgObject& /*msg*/) {
    // A live list subscription is only ended here. The new SUBSCRIBE follows from
    // sipua_blf_on_notify_state when the terminated NOTIFY arrives.
    if (sipua_util_sub_type_exists(SIPUA_SUB_TYPE_BLF_LIST) == 1)
        sipua_sub_unsubscribe(SIPUA_SUB_TYPE_BLF_LIST, nullptr, -1);
    else
        sipua_blf_list_subscribe();
    return 0;
}

int sipua_blf_list_on_resend_msg(ORV_MsgQueueHelper::msgObject& /*msg*/) {
    const LineContext* line = sipua_reg_line_context_get();
    const ecore_context_t* context = ecore_context_bound();
    if (line == nullptr || context == nullptr || line->direct_ip != 0 || line->line_state != kRegistered ||
        context->blf_list.body == nullptr || context->blf_list.length <= 0)
        return 0;
    SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_NOTICE, "resend BLF List notify body\n");
    deliver(context->blf_list.body, context->blf_list.length);
    return 0;
}

int sipua_blf_list_write_file(int length, const char* body) {
    if (length <= 0 || body == nullptr) return 0;
    char path[64];
    const int fd = create_body_file(path);
    if (fd < 0) {
        SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_ERROR, "BLF list file not created: %s\n", std::strerror(errno));
        return 0;
    }
    const bool written = write_all(fd, body, length);
    // Closing can report a late write error, so it counts as much as the write; an incomplete file
    // is removed and never announced.
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        rootfs_unlink(path);
        return 0;
    }
    // The length includes the terminating zero: a path of 24 characters is posted as 25 bytes.
    // After a successful post the file is left in place for the receiver.
    if (sipua_phone_post_msg_ex(PHONE_MSG_BLF_LIST_UPDATE, account(), kInFile, static_cast<int>(std::strlen(path)) + 1,
                                path) == 1)
        return 1;
    // Without the message nobody would learn of the file, so it is removed; the 0 makes deliver
    // send the body in the message.
    rootfs_unlink(path);
    return 0;
}

int sipua_blf_list_on_notify(ecore_event_t* event) {
    // The event and its request must not be NULL; sipua_blf_on_notify_body checks both before
    // calling.
    const core_message_t* notify = event->request;
    const core_content_type_t* type = notify->content_type;
    ecore_context_t* context = ecore_context_bound();
    if (type == nullptr || type->type == nullptr || type->type[0] == '\0') {
        const char* require = sipua_util_get_header_value(notify, "Require");
        // Only a terminated NOTIFY that requires "eventlist" clears the stored list. Any other
        // NOTIFY without a Content-Type is just reported as handled.
        if (event->subscription_state == kTerminated && require != nullptr && strcasecmp(require, "eventlist") == 0 &&
            context != nullptr) {
            forget_body(context);
            sipua_phone_post_msg(PHONE_MSG_BLF_LIST_UPDATE, account(), kUnbound);
        }
        return 1;
    }
    if (strcasecmp(type->type, "multipart") != 0) return 0;
    const LineContext* line = sipua_reg_line_context_get();
    // Returns 1 although the body is dropped, so that a multipart body never reaches the parser
    // for single bodies.
    if (line == nullptr || line->line_state != kRegistered || context == nullptr) return 1;
    char* text = nullptr;
    size_t length = 0;
    if (copy_list_body(notify, &text, &length) != 0) return 1;
    SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_NOTICE, "blf_list xml len:%d\n", static_cast<int>(length));
    // An empty body is not delivered and leaves the previously stored list in place.
    if (length == 0) {
        core_util_free(text);
        return 1;
    }
    deliver(text, static_cast<int>(length));
    forget_body(context);
    // The context takes over text here, so it must not be freed in this method.
    context->blf_list = {text, static_cast<int>(length)};
    return 1;
}
