// A shared library that is not a vendor market-data library: it exports none of the
// vendor's functions. The seam's test loads it to see the missing-export answer.
extern "C" int SessionVendorProbe() { return 7; }
