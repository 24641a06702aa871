#include "server/SessionStore.h"

#if JUCE_LINUX

#include <libsecret/secret.h>
#include <memory>

// The Secret Service through libsecret. Each call runs libsecret's asynchronous API on a
// private main context on the calling thread, under a cancellable that fires at the time
// limit: a service that never answers (or a bus that accepts and then stays silent) costs at
// most the limit, and no thread is left waiting.

namespace pellory
{
namespace
{
constexpr gint64 graceAfterCancelUs = 500 * 1000;

const SecretSchema& hubSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s {};
        s.name = "com.quorvane.Pellory.Session";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "key";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();

    return schema;
}

// What a user sees in the desktop's password manager.
juce::String labelFor (const juce::String& key)
{
    if (key == "refresh")
        return "Pellory: Quorvane account session";

    if (key == "email")
        return "Pellory: Quorvane account e-mail";

    return "Pellory: " + key;
}

// DBUS_SESSION_BUS_ADDRESS, else the per-user bus socket. Never GLib's fallback, which
// would launch a new bus on the X display.
juce::String sessionBusAddress()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {});

    if (fromEnvironment.isNotEmpty())
        return fromEnvironment.substring (0, 4096);

    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

    if (runtime.isEmpty() || ! juce::File::isAbsolutePath (runtime))
        return {};

    const auto socket = juce::File (runtime).getChildFile ("bus");

    if (! socket.exists())
        return {};

    gchar* escaped = g_dbus_address_escape_value (socket.getFullPathName().toRawUTF8());
    const auto address = "unix:path=" + juce::String::fromUTF8 (escaped);
    g_free (escaped);
    return address;
}

/** One asynchronous step: its result, once its callback has run. */
struct Step
{
    bool done = false;
    GObject* source = nullptr;
    GAsyncResult* result = nullptr;

    static void onReady (GObject* source, GAsyncResult* result, gpointer data)
    {
        auto* step = static_cast<Step*> (data);
        step->source = source != nullptr ? static_cast<GObject*> (g_object_ref (source)) : nullptr;
        step->result = static_cast<GAsyncResult*> (g_object_ref (result));
        step->done = true;
    }

    ~Step()
    {
        if (result != nullptr)
            g_object_unref (result);

        if (source != nullptr)
            g_object_unref (source);
    }
};

/** A connection to the Secret Service for one store call, with its time limit. */
class ServiceCall
{
public:
    ServiceCall()
        : context (g_main_context_new()),
          cancellable (g_cancellable_new()),
          deadline (g_get_monotonic_time() + gint64 { sessionStoreTimeLimitMs } * 1000)
    {
        g_main_context_push_thread_default (context);

        // Wakes the loop regularly so that the deadline is seen without an event.
        ticker = g_timeout_source_new (20);
        g_source_set_callback (ticker, [] (gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
        g_source_attach (ticker, context);
    }

    ~ServiceCall()
    {
        if (service != nullptr)
            g_object_unref (service);

        if (connection != nullptr)
            g_object_unref (connection);

        g_source_destroy (ticker);
        g_source_unref (ticker);

        // Lets what the objects scheduled on this context (destroy notifications) run.
        for (int i = 0; i < 100 && g_main_context_pending (context); ++i)
            g_main_context_iteration (context, FALSE);

        g_main_context_pop_thread_default (context);
        g_object_unref (cancellable);
        g_main_context_unref (context);
    }

    /** Connects and opens a session with the service; false when none answers in time. */
    bool open()
    {
        if (sessionBusAddress().isEmpty())
            return false;

        {
            // libsecret's service always takes GLib's shared session bus connection. It is
            // held only during a call, so that each call connects to the bus of the moment.
            auto step = std::make_unique<Step>();
            g_bus_get (G_BUS_TYPE_SESSION, cancellable, &Step::onReady, step.get());

            if (! wait (step))
                return false;

            connection = g_bus_get_finish (step->result, nullptr);

            if (connection == nullptr)
                return false;

            // A bus that goes away must not end the hub.
            g_dbus_connection_set_exit_on_close (connection, FALSE);
        }

        auto step = std::make_unique<Step>();
        g_async_initable_new_async (secret_service_get_type(), G_PRIORITY_DEFAULT, cancellable, &Step::onReady, step.get(),
                                    "flags", SECRET_SERVICE_OPEN_SESSION,
                                    nullptr);
        if (! wait (step))
            return false;

        auto* object = g_async_initable_new_finish (reinterpret_cast<GAsyncInitable*> (step->source), step->result, nullptr);
        service = reinterpret_cast<SecretService*> (object);
        return service != nullptr;
    }

    juce::String lookUp (const juce::String& key)
    {
        auto* attributes = attributesFor (key);
        auto step = std::make_unique<Step>();
        // No unlocking: a locked keyring is not asked for its password at start.
        secret_service_search (service, &hubSchema(), attributes, SECRET_SEARCH_LOAD_SECRETS,
                               cancellable, &Step::onReady, step.get());
        g_hash_table_unref (attributes);

        if (! wait (step))
            return {};

        GList* items = secret_service_search_finish (service, step->result, nullptr);
        juce::String value;

        if (items != nullptr)
        {
            auto* item = static_cast<SecretItem*> (items->data);

            if (auto* secret = secret_item_get_secret (item))
            {
                gsize length = 0;
                const auto* bytes = secret_value_get (secret, &length);

                if (bytes != nullptr && length > 0 && length <= gsize { sessionStoreMaxValueBytes }
                    && juce::CharPointer_UTF8::isValidString (bytes, static_cast<int> (length)))
                    value = juce::String::fromUTF8 (bytes, static_cast<int> (length));

                secret_value_unref (secret);
            }

            g_list_free_full (items, g_object_unref);
        }

        return value;
    }

    bool store (const juce::String& key, const juce::String& value)
    {
        auto* attributes = attributesFor (key);
        const auto utf8 = value.toStdString();
        auto* secret = secret_value_new (utf8.data(), static_cast<gssize> (utf8.size()), "text/plain");
        auto step = std::make_unique<Step>();
        secret_service_store (service, &hubSchema(), attributes, SECRET_COLLECTION_DEFAULT,
                              labelFor (key).toRawUTF8(), secret, cancellable, &Step::onReady, step.get());
        secret_value_unref (secret);
        g_hash_table_unref (attributes);

        return wait (step) && secret_service_store_finish (service, step->result, nullptr) != FALSE;
    }

    void clear (const juce::String& key)
    {
        auto* attributes = attributesFor (key);
        auto step = std::make_unique<Step>();
        secret_service_clear (service, &hubSchema(), attributes, cancellable, &Step::onReady, step.get());
        g_hash_table_unref (attributes);

        if (wait (step))
            secret_service_clear_finish (service, step->result, nullptr);
    }

private:
    static GHashTable* attributesFor (const juce::String& key)
    {
        auto* attributes = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_free);
        g_hash_table_insert (attributes, g_strdup ("key"), g_strdup (key.toRawUTF8()));
        return attributes;
    }

    /** Runs the context until the step is done or the time is up. A step that has not
            come back even after its cancellation is left behind: its memory is not freed, so
            that a late callback never writes into freed memory. */
    bool wait (std::unique_ptr<Step>& step)
    {
        while (! step->done)
        {
            const auto now = g_get_monotonic_time();

            if (now >= deadline && ! g_cancellable_is_cancelled (cancellable))
                g_cancellable_cancel (cancellable);

            if (now >= deadline + graceAfterCancelUs)
            {
                auto* leftBehind = step.release();
                juce::ignoreUnused (leftBehind);
                return false;
            }

            g_main_context_iteration (context, TRUE);
        }

        return ! g_cancellable_is_cancelled (cancellable);
    }

    GMainContext* context;
    GCancellable* cancellable;
    GSource* ticker = nullptr;
    const gint64 deadline;
    GDBusConnection* connection = nullptr;
    SecretService* service = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ServiceCall)
};

bool isValidKey (const juce::String& key)
{
    return key.isNotEmpty() && key.length() <= 64 && key.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-_.");
}
} // namespace

bool sessionStoreMayHoldSecrets()
{
    return sessionBusAddress().isNotEmpty();
}

juce::String loadSecret (const juce::String& key)
{
    if (! isValidKey (key))
        return {};

    ServiceCall call;
    return call.open() ? call.lookUp (key) : juce::String();
}

bool saveSecret (const juce::String& key, const juce::String& value)
{
    if (! isValidKey (key) || value.isEmpty() || value.getNumBytesAsUTF8() > sessionStoreMaxValueBytes)
        return false;

    ServiceCall call;
    return call.open() && call.store (key, value);
}

void deleteSecret (const juce::String& key)
{
    if (! isValidKey (key))
        return;

    ServiceCall call;

    if (call.open())
        call.clear (key);
}

} // namespace pellory

#endif
