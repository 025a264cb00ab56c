// Linked into the executables of the sanitized build only. The sanitizer sees no read made inside
// the libraries it was not built into (OpenCV, libvips): a freed block read there still holds its
// old pixels and the result looks right. Overwritten on release, such a read gives wrong pixels
// that the tests see.
extern "C" const char* __asan_default_options() { return "max_free_fill_size=2147483647:free_fill_byte=171"; }
