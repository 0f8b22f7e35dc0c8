// Read-only data in a library of its own that nothing but the start-up pages test reads: a read elsewhere
// after the pages are let go cannot map these back (the kernel maps a whole cached folio, or the pages around
// a fault, on a read beside them).
extern "C" {
extern const unsigned char kelvaroStartUpPagesProbe[48 * 4096];
alignas(4096) const unsigned char kelvaroStartUpPagesProbe[48 * 4096] = {7, 8, 9};
}
