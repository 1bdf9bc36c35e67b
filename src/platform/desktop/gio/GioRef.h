#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

namespace scenara::desktop::gio {

// Owning pointers for what GLib hands out, each released the way GLib wants.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct CharsFree {
    void operator()(gchar* text) const { g_free(text); }
};
struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};

template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using CharsPtr = std::unique_ptr<gchar, CharsFree>;
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;

// The file:// URI of the absolute path `path` (file system bytes, percent-encoded); empty when
// `path` is not absolute.
std::string FileUri(const std::string& path);

// The same file by another name: `path` with "./" before its last component. Desktops that
// ignore a write of the value they already hold see this one as a change, and still find the
// same file through it.
std::string SameFileAlias(const std::string& path);

}  // namespace scenara::desktop::gio
