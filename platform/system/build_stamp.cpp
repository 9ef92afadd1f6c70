// The build stamp, generated at every build (SOURCE_DATE_EPOCH honoured).
#include "platform/system/build_stamp.h"

#include "build_stamp_value.h"

namespace halvorne {

const char* build_date() { return HALVORNE_BUILD_DATE; }
const char* build_time() { return HALVORNE_BUILD_TIME; }

}  // namespace halvorne
