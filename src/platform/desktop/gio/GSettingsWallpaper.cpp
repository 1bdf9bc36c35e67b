#define G_SETTINGS_ENABLE_BACKEND
#include "platform/desktop/gio/GSettingsWallpaper.h"

#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/gio/GioRef.h"
#include "platform/desktop/gio/GioWorker.h"

namespace scenara::desktop {

namespace {

using gio::CharsPtr;
using gio::ObjectPtr;
using gio::SchemaPtr;

enum class Form { Uri, Path };

struct Key {
    const char* name;
    Form form;
    bool required;
};

// One desktop's wallpaper keys in one schema. A schema is looked up before it is opened, and each
// key before it is written: GSettings aborts the process on a schema or key it does not know.
class GSettingsWallpaper final : public WallpaperBackend {
  public:
    GSettingsWallpaper(std::string name, const char* schema, std::vector<Key> keys)
        : name_{std::move(name)}, schema_{schema}, keys_{std::move(keys)} {}

    bool SetWallpaper(const std::string& path) override {
        return gio::RunWithin(kTimeLimit,
                              [schema = schema_, keys = keys_, path](const gio::Deadline&) {
                                  return Write(schema, keys, path);
                              });
    }

    std::string Name() const override { return name_; }

  private:
    static bool Write(const std::string& schemaId, const std::vector<Key>& keys,
                      const std::string& path);

    std::string name_;
    std::string schema_;
    std::vector<Key> keys_;
};

// Settings kept only in memory reach no desktop and are gone at the next login.
bool BackendKeepsSettings() {
    ObjectPtr<GSettingsBackend> backend{g_settings_backend_get_default()};
    if (!backend)
        return false;
    const char* type = G_OBJECT_TYPE_NAME(backend.get());
    return std::strcmp(type, "GMemorySettingsBackend") != 0 &&
           std::strcmp(type, "GNullSettingsBackend") != 0;
}

SchemaPtr LookUpSchema(const std::string& id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return nullptr;
    return SchemaPtr{g_settings_schema_source_lookup(source, id.c_str(), TRUE)};
}

bool IsStringKey(GSettingsSchema* schema, const char* name) {
    if (!g_settings_schema_has_key(schema, name))
        return false;
    GSettingsSchemaKey* key = g_settings_schema_get_key(schema, name);
    const bool isString =
        g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_STRING);
    g_settings_schema_key_unref(key);
    return isString;
}

std::string Stored(GSettings* settings, const char* key) {
    CharsPtr value{g_settings_get_string(settings, key)};
    return value ? std::string{value.get()} : std::string{};
}

bool GSettingsWallpaper::Write(const std::string& schemaId, const std::vector<Key>& keys,
                               const std::string& path) {
    const std::string uri = gio::FileUri(path);
    if (uri.empty() || !BackendKeepsSettings())
        return false;
    SchemaPtr schema = LookUpSchema(schemaId);
    // A relocatable schema of that name would abort g_settings_new_full without a path.
    if (!schema || !g_settings_schema_get_path(schema.get()))
        return false;

    struct Change {
        const char* key;
        std::string value;
        std::string alias;
    };
    std::vector<Change> writes;
    for (const Key& key : keys) {
        if (!IsStringKey(schema.get(), key.name)) {
            if (key.required)
                return false;
            continue;
        }
        if (key.form == Form::Uri) {
            writes.push_back({key.name, uri, gio::FileUri(gio::SameFileAlias(path))});
        } else {
            // A GSettings string holds UTF-8 only: a path in other bytes cannot be named here.
            if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr))
                return false;
            writes.push_back({key.name, path, gio::SameFileAlias(path)});
        }
    }

    ObjectPtr<GSettings> settings{g_settings_new_full(schema.get(), nullptr, nullptr)};
    for (const Change& w : writes) {
        if (!g_settings_is_writable(settings.get(), w.key))
            return false;
    }
    // Neither dconf nor the keyfile backend tells other processes about a write of the value a
    // key already holds, so the desktop would keep showing the old content of the same path:
    // the same file by another name goes first, flushed on its own so it is not merged away.
    // dconf announces both writes in order. The keyfile backend only rewrites a file that others
    // reread and compare when they get to it; one that rereads after both writes sees no change.
    // No desktop keeps its wallpaper there.
    bool aliased = false;
    for (const Change& w : writes) {
        if (Stored(settings.get(), w.key) == w.value) {
            if (!g_settings_set_string(settings.get(), w.key, w.alias.c_str()))
                return false;
            aliased = true;
        }
    }
    if (aliased)
        g_settings_sync();
    for (const Change& w : writes) {
        if (!g_settings_set_string(settings.get(), w.key, w.value.c_str()))
            return false;
    }
    g_settings_sync();
    // A write the backend could not deliver (dconf with no service) is rolled back by now.
    for (const Change& w : writes) {
        if (Stored(settings.get(), w.key) != w.value)
            return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<WallpaperBackend> MakeGnomeBackend() {
    return std::make_unique<GSettingsWallpaper>(
        "gnome", "org.gnome.desktop.background",
        std::vector<Key>{{"picture-uri", Form::Uri, true}, {"picture-uri-dark", Form::Uri, false}});
}

std::unique_ptr<WallpaperBackend> MakeCinnamonBackend() {
    return std::make_unique<GSettingsWallpaper>("cinnamon", "org.cinnamon.desktop.background",
                                                std::vector<Key>{{"picture-uri", Form::Uri, true}});
}

std::unique_ptr<WallpaperBackend> MakeMateBackend() {
    return std::make_unique<GSettingsWallpaper>(
        "mate", "org.mate.background", std::vector<Key>{{"picture-filename", Form::Path, true}});
}

}  // namespace scenara::desktop
