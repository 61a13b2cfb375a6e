/*
 * Entry point: passes the arguments to kv::KestralviewMain and returns its exit code.
 */
#include "app/Application.h"

int main(int argc, char** argv) { return kv::KestralviewMain(argc, argv); }
