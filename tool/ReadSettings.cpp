/*
 * Words the failures for headers that declare too many pixels, one thrown here, the other returned
 * for the caller to throw.
 */
#include "ReadSettings.h"

namespace PvrTool {

namespace {

std::string Declared(long long width, long long height)
{
    return "declares " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

}  // namespace

void CheckDeclaredPixels(long long width, long long height, const ReadSettings& settings)
{
    // A picture of exactly maxPixels passes.
    if (width * height > settings.maxPixels) {
        throw Failure(Declared(width, height) + ", more than --max-pixels " + std::to_string(settings.maxPixels));
    }
}

Failure HoldsLess(long long width, long long height, const std::string& held)
{
    return Failure(Declared(width, height) + ", but " + held);
}

}  // namespace PvrTool
