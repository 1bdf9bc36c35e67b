// Loads a picture file and saves it as a Windows bitmap, as applying a picture does: the loader
// and the saver of the program, nothing else. For bench/picture_bench.py.
//   picture_convert <picture> <bitmap>
#include <cstdio>

#include "platform/RuntimeError.h"
#include "platform/picture/BitmapSaver.h"
#include "platform/picture/Codecs.h"
#include "platform/picture/PictureFile.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <picture> <bitmap>\n", argv[0]);
        return 2;
    }
    try {
        scenara::picture::PictureFileLoader loader{scenara::picture::LinkedCodecs()};
        loader.KeepBitmapRows(true);  // as the program's loader on Linux
        scenara::picture::BitmapSaver saver;
        saver.SavePicture(loader.LoadPicture(argv[1]), argv[2]);
    } catch (const scenara::RuntimeError& e) {
        std::fprintf(stderr, "%s: %d %s\n", argv[1], e.Number(), e.Description().c_str());
        return 1;
    }
    return 0;
}
