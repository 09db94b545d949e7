// mapview: renders a VXL map from the overview and the spectator camera to
// PNG files, without a server.
//   mapview <map.vxl> [output prefix] [width height]
// Writes <prefix>_overview.png and <prefix>_spectator.png.
#include "core/config.h"
#include "mapview.h"
#include "render/camera.h"
#include "shared/log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s <map.vxl> [output prefix] [width height]\n", argv[0]);
        return 2;
    }
    std::string prefix = argc > 2 ? argv[2] : "mapview";
    int width = argc > 4 ? atoi(argv[3]) : 1024;
    int height = argc > 4 ? atoi(argv[4]) : 768;
    if (width < 16 || height < 16 || width > 8192 || height > 8192) {
        fprintf(stderr, "mapview: unusable size %d x %d\n", width, height);
        return 2;
    }
    settings_defaults(settings);
    if (!mapview_open(width, height)) {
        return 1;
    }
    if (mapview_load_file(argv[1]) == MAPVIEW_UNREADABLE) {
        mapview_close();
        return 1;
    }

    bool ok = true;
    camera_init();
    camera.mode = CAMERA_OVERVIEW;
    camera_update_overview();
    mapview_render();
    ok &= mapview_save_png(mapview_read_pixels(), (prefix + "_overview.png").c_str());

    camera_init(); // the spectator's start: (256, 60, 256), pitch 1.79, yaw 2.04
    mapview_render();
    ok &= mapview_save_png(mapview_read_pixels(), (prefix + "_spectator.png").c_str());
    if (ok) {
        log_info("mapview: wrote %s_overview.png and %s_spectator.png", prefix.c_str(), prefix.c_str());
    }
    mapview_close();
    return ok ? 0 : 1;
}
