#pragma once

// Old name of pvrtc/Codec.h, kept while code moves over to it.
#include "pvrtc/Codec.h"
