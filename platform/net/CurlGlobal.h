#pragma once

// Initialises libcurl once per process, before the first transfer; safe from any thread.
void EnsureCurlGlobalInit();
