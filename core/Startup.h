#pragma once

// The program main: splash, single-instance test, creation order, event loop.
int RunQuivane(int argc, char **argv);
