// A module for the loader's tests: each loaded copy counts its own calls.
namespace {
int calls = 0;
}

extern "C" __attribute__((visibility("default"))) int ibis_test_module_count() { return ++calls; }
