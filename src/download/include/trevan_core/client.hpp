#pragma once
// The download client, whole: its state and transport (download_client.hpp, transport.hpp), the
// one redirect engine and the probes (redirects.hpp), byte ranges (ranges.hpp) and downloads
// (downloads.hpp). Include the part you use where that is enough.
#include "trevan_core/download_client.hpp"
#include "trevan_core/downloads.hpp"
#include "trevan_core/ranges.hpp"
#include "trevan_core/redirects.hpp"
#include "trevan_core/transport.hpp"
