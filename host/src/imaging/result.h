// The picture code's name for the host's one result type (common/result.h).
#pragma once

#include "common/result.h"

namespace tesvo::imaging {

using tesvo::Done;
using tesvo::Failure;
using tesvo::Result;

}  // namespace tesvo::imaging
