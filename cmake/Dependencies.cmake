# Every third-party library of the stack, found once. OpenCV and dlib headers warn under C++20,
# so they are always SYSTEM includes.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(OpenCV 4.6 REQUIRED COMPONENTS core imgproc imgcodecs objdetect calib3d dnn saliency text)

pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
pkg_check_modules(EXIF REQUIRED IMPORTED_TARGET libexif)
pkg_check_modules(LIBRAW REQUIRED IMPORTED_TARGET libraw_r)
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(DLIB REQUIRED IMPORTED_TARGET dlib-1)
# libplist: the tests check our property lists against it (and write files as it did).
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
# The self-update: transfers, digests and package archives (disk images need 7zz at run time only).
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
find_package(OpenSSL 3 REQUIRED COMPONENTS SSL Crypto)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)

add_library(veltrim_opencv INTERFACE)
target_include_directories(veltrim_opencv SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(veltrim_opencv INTERFACE ${OpenCV_LIBS})

add_library(veltrim_dlib INTERFACE)
target_include_directories(veltrim_dlib SYSTEM INTERFACE ${DLIB_INCLUDE_DIRS})
# dlib's headers call LAPACK and BLAS directly; pkg-config hands those over as flags ahead of the
# objects, where the linker drops them, so they are named again as libraries.
target_link_libraries(veltrim_dlib INTERFACE PkgConfig::DLIB lapack blas)
# Unicode text rules: trimming, case mapping and the file-name order of the file browsers.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
