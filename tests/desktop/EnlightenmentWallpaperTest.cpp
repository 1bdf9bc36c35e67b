// The Enlightenment setter against a stand-in for E's msgbus module on the private session bus
// this test program runs on (dbus-run-session).
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/gio/EnlightenmentWallpaper.h"

namespace scenara::desktop {
namespace {

// GDBus checks incoming calls against this description and rejects wrong argument types itself, so
// Called sees only integers and strings. No method has an out argument, hence the empty replies.
constexpr char kInterfaceXml[] =
    "<node><interface name='org.enlightenment.wm.Desktop.Background'>"
    "<method name='Del'><arg type='i'/><arg type='i'/><arg type='i'/></method>"
    "<method name='Add'><arg type='i'/><arg type='i'/><arg type='i'/><arg type='s'/></method>"
    "</interface></node>";

// Owns E's bus name on a connection and a thread of its own; when `serves` (the module loaded),
// it answers Desktop.Background's Del and Add and keeps each call as text ("Del 0 0 0",
// "Add 0 0 0 PATH").
class MsgbusStandIn {
  public:
    // Returns once the bus has granted or refused the name, so Owns() is final from the start. The
    // wait tests ready_, so a Settle that comes before it is not missed.
    explicit MsgbusStandIn(bool serves) : thread_([this, serves] { Run(serves); }) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return ready_; });
    }
    ~MsgbusStandIn() {
        {
            // The lock keeps Run from releasing the loop between the test and the quit. loop_ is
            // null if there was no connection.
            std::lock_guard<std::mutex> lock(mutex_);
            if (loop_)
                g_main_loop_quit(loop_);
        }
        thread_.join();
    }
    MsgbusStandIn(const MsgbusStandIn&) = delete;
    MsgbusStandIn& operator=(const MsgbusStandIn&) = delete;

    bool Owns() {
        std::lock_guard<std::mutex> lock(mutex_);
        return owns_;
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

  private:
    void Run(bool serves) {
        // A context of its own makes GDBus deliver the callbacks on this thread. The test's thread
        // is blocked inside SetWallpaper meanwhile and could not answer.
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        guint owner = 0;
        if (bus) {
            // The object is registered before the name is requested, so nobody can find the name
            // without the object. Without `serves` the name is there but calls to it get an error.
            if (serves) {
                GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
                static const GDBusInterfaceVTable vtable = {
                    &MsgbusStandIn::Called, nullptr, nullptr, {}};
                g_dbus_connection_register_object(bus, "/org/enlightenment/wm/RemoteObject",
                                                  node->interfaces[0], &vtable, this, nullptr,
                                                  nullptr);
                g_dbus_node_info_unref(node);
            }
            // Without queueing, a name that is already taken is reported as lost at once, and the
            // constructor does not wait for it to become free.
            owner = g_bus_own_name_on_connection(
                bus, "org.enlightenment.wm.service", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                [](GDBusConnection*, const gchar*, gpointer self) {
                    static_cast<MsgbusStandIn*>(self)->Settle(true);
                },
                [](GDBusConnection*, const gchar*, gpointer self) {
                    static_cast<MsgbusStandIn*>(self)->Settle(false);
                },
                this, nullptr);
            // The name callbacks run only inside the loop started below, so loop_ is set before
            // ready_ can be, and the destructor always finds a loop to quit.
            std::lock_guard<std::mutex> lock(mutex_);
            loop_ = loop;
        } else {
            // With no connection no callback will come, and the constructor would wait forever.
            Settle(false);
        }
        if (bus)
            g_main_loop_run(loop);
        // The destructor joins this thread, so the name is free again before the next test starts;
        // GivesNoHintWithoutE needs that.
        if (owner)
            g_bus_unown_name(owner);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            loop_ = nullptr;
        }
        g_main_loop_unref(loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    void Settle(bool owns) {
        std::lock_guard<std::mutex> lock(mutex_);
        owns_ = owns;
        ready_ = true;
        changed_.notify_all();
    }

    // Turns a call into one line of text: Del with three zeros becomes "Del 0 0 0".
    static void Called(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer data) {
        auto* self = static_cast<MsgbusStandIn*>(data);
        std::string call = method;
        GVariantIter iter;
        g_variant_iter_init(&iter, parameters);
        while (GVariant* value = g_variant_iter_next_value(&iter)) {
            call += ' ';
            call += g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                        ? g_variant_get_string(value, nullptr)
                        : std::to_string(g_variant_get_int32(value));
            g_variant_unref(value);
        }
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            // Stored before the reply goes out, so a caller that waited for the reply finds its
            // call in Calls().
            self->calls_.push_back(call);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false;
    bool owns_ = false;
    GMainLoop* loop_ = nullptr;
    std::vector<std::string> calls_;
    std::thread thread_;  // last: it starts once the rest is there
};

TEST(EnlightenmentWallpaper, RemovesTheDesksBackgroundThenAddsTheFileEachTime) {
    MsgbusStandIn e(true);
    ASSERT_TRUE(e.Owns());
    auto backend = MakeEnlightenmentBackend();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(backend->SetWallpaper("/pictures/caf\xc3\xa9/Scenara.bmp"));
    EXPECT_TRUE(backend->SetWallpaper("/pictures/caf\xc3\xa9/Scenara.bmp"));
    // Only an absolute path in UTF-8 can go into the call.
    EXPECT_FALSE(backend->SetWallpaper("pictures/Scenara.bmp"));
    // The byte 0xff never occurs in UTF-8, and a D-Bus string must be UTF-8.
    EXPECT_FALSE(backend->SetWallpaper("/pictures/\xff/Scenara.bmp"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string add = "Add 0 0 0 /pictures/caf\xc3\xa9/Scenara.bmp";
    // Setting the same file again repeats both calls. The two refused paths leave no Del behind,
    // so a path must be checked before the old background is removed.
    EXPECT_EQ(e.Calls(), (std::vector<std::string>{"Del 0 0 0", add, "Del 0 0 0", add}));
}

TEST(EnlightenmentWallpaper, SaysOnceHowToLoadMsgbusWhenEDoesNotServeIt) {
    MsgbusStandIn e(false);  // E runs, without the module
    ASSERT_TRUE(e.Owns());
    auto backend = MakeEnlightenmentBackend();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(backend->SetWallpaper("/pictures/Scenara.bmp"));
    EXPECT_FALSE(backend->SetWallpaper("/pictures/Scenara.bmp"));
    // Two failed calls print the hint once between them.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(kEnlightenmentMsgbusHint) + "\n");
}

// With no owner for E's name a missing module is not the cause, so the call fails silently.
TEST(EnlightenmentWallpaper, GivesNoHintWithoutE) {
    auto backend = MakeEnlightenmentBackend();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(backend->SetWallpaper("/pictures/Scenara.bmp"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace scenara::desktop
