/*
 * Sizes a metafile's picture and lets cairo draw straight into that picture's pixels. The surface
 * borrows this memory, so it is ended before the picture is handed over; Surface() is null from
 * then on.
 */
#include "platform/picture/metafile/MetafileRaster.h"

#include <algorithm>
#include <cmath>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"
#include "platform/picture/metafile/MetafileObjects.h"

namespace scenara::picture::mf {

std::optional<RasterSize> RasterForFrame(double width, double height, ScreenSize fill) {
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
        return std::nullopt;
    if (fill.Known()) {
        // The larger ratio covers the screen: a 200 x 100 frame on 800 x 600 gives max(4, 6) = 6,
        // hence 1200 x 600.
        double toFill = std::max(fill.width / width, fill.height / height);
        width *= toFill, height *= toFill;
    }
    double longer = std::max(width, height);
    double scale = longer > kMaxMetafileSide ? kMaxMetafileSide / longer : 1.0;
    auto side = [&](double v) {
        // The lower bound keeps thin frames visible: 8192 x 0.5 is halved to 4096 x 0.25, which
        // rounds to 0 and becomes 1.
        return static_cast<int>(
            std::clamp(std::lround(v * scale), 1L, static_cast<long>(kMaxMetafileSide)));
    };
    return RasterSize{side(width), side(height)};
}

namespace {

SCENARA_PIXEL_LOOP void FillWhite(Pixels& pixels) {
    std::fill(pixels.begin(), pixels.end(), 0xFFFFFFFFu);
}

}  // namespace

MetafileRaster::MetafileRaster(RasterSize size)
    : picture_(AllocatePicture(size.width, size.height)) {
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, picture_.width);
    if (stride != picture_.width * 4)
        err::raise(err::InvalidPicture);
    surface_ = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(picture_.pixels.data()), CAIRO_FORMAT_ARGB32,
        picture_.width, picture_.height, stride);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        // Released here because the destructor does not run when a constructor fails.
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        err::raise(err::OutOfMemory);
    }
    FillWhite(picture_.pixels);
    // Cairo must be told of pixels written without it.
    cairo_surface_mark_dirty(surface_);
}

MetafileRaster::~MetafileRaster() {
    if (surface_)
        cairo_surface_destroy(surface_);
}

Picture MetafileRaster::Take() {
    if (surface_) {
        cairo_surface_flush(surface_);
        cairo_surface_finish(surface_);
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
    }
    return std::move(picture_);
}

}  // namespace scenara::picture::mf
