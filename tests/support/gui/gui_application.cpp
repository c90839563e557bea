// The test program's application object and the event-loop helpers.
#include "support/gui_application.h"

#include <QElapsedTimer>
#include <QTimer>
#include <memory>

namespace support {
namespace {

// Owns the root and the application object, which is destroyed before the root.
class ApplicationEnvironment : public testing::Environment {
public:
    void TearDown() override {
        // The reverse of the order in which application() builds them: the root must still exist
        // while the application object is destroyed.
        application_.reset();
        root_.reset();
    }

    DUDEDavovurezav& application() {
        if (!application_) {
            // Creates the root first, since the application object is to start inside it.
            root();
            // Qt keeps a reference to argc and the argv pointer for the application's lifetime,
            // hence the statics.
            static int argc = 1;
            static char name[] = "phone_test";
            static char* argv[] = {name, nullptr};
            application_ = std::make_unique<DUDEDavovurezav>(argc, argv);
        }
        return *application_;
    }

    const PhoneRoot& root() {
        if (!root_) root_ = std::make_unique<PhoneRoot>();
        return *root_;
    }

private:
    std::unique_ptr<PhoneRoot> root_;
    std::unique_ptr<DUDEDavovurezav> application_;
};

ApplicationEnvironment* environment() {
    // GoogleTest takes ownership of the environment and deletes it, so nothing here does.
    static ApplicationEnvironment* instance =
        static_cast<ApplicationEnvironment*>(testing::AddGlobalTestEnvironment(new ApplicationEnvironment));
    return instance;
}

// Forces the registration during static initialisation, before the tests run, so that TearDown is
// called even if the first use comes from inside a test.
const bool registered = environment() != nullptr;

}  // namespace

DUDEDavovurezav& gui_application() { return environment()->application(); }
const PhoneRoot& gui_root() { return environment()->root(); }

bool run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    gui_application();
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that became true in the last turn still
    // counts after the timeout.
    while (!done()) {
        if (clock.elapsed() > timeout.count()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

bool exec_returns_within(std::chrono::milliseconds timeout) {
    gui_application();
    bool guard_fired = false;
    // A local timer: leaving the function destroys it, so a guard that did not fire cannot quit a
    // later loop.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        guard_fired = true;
        QCoreApplication::quit();
    });
    guard.start(static_cast<int>(timeout.count()));
    QApplication::exec();
    return !guard_fired;
}

}  // namespace support
