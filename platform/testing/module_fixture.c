/* A module for the tests of platform/module.h. */
__attribute__((visibility("default"))) int quillon_fixture_answer(void) { return 42; }
