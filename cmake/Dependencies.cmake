# Every library comes from Debian's -dev packages and is found through pkg-config or CMake.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenGL REQUIRED)

pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(GLEW REQUIRED IMPORTED_TARGET glew)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(INIH REQUIRED IMPORTED_TARGET inih)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
find_package(nlohmann_json 3 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

# LodePNG ships as a shared library with its header in /usr/include.
find_path(LODEPNG_INCLUDE_DIR lodepng.h REQUIRED)
find_library(LODEPNG_LIBRARY NAMES lodepng REQUIRED)
add_library(qb_lodepng INTERFACE)
target_include_directories(qb_lodepng SYSTEM INTERFACE ${LODEPNG_INCLUDE_DIR})
target_link_libraries(qb_lodepng INTERFACE ${LODEPNG_LIBRARY})

# stb_truetype and GLM are header-only.
find_path(STB_INCLUDE_DIR stb_truetype.h PATH_SUFFIXES stb REQUIRED)
add_library(qb_stb INTERFACE)
target_include_directories(qb_stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})
find_path(GLM_INCLUDE_DIR glm/glm.hpp REQUIRED)
add_library(qb_glm INTERFACE)
target_include_directories(qb_glm SYSTEM INTERFACE ${GLM_INCLUDE_DIR})
