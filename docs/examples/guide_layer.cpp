// SPDX-License-Identifier: MIT
// The user guide's C++ section: the record declared in guide_client.c, a
// report and an arming for one scope.
#include <cerrno>
#include <cstdio>

#include "guide_example.h"
#include "murn.h"

// guide: C++ extern
FIP_EXTERN(sensor, read_fails);                    // declared in a C translation unit of this image
// guide end

namespace {

void run_the_code_under_test() {
    int value = 0;
    std::printf("  sensor 2 under test: %s\n", read_sensor(2, &value) == -EIO ? "EIO" : "read");
}

}  // namespace

extern "C" void show_cpp_layer(void) {
    // guide: C++ layer
    murn::report r = murn::report::show("sensor");   // frees the buffer; r.text() is a string_view
    {
        murn::scoped_arming fault("sensor", fip_entry_sensor_read_fails, /*repeat*/ 1, /*action*/ 1);
        run_the_code_under_test();
    }                                                  // disarmed here, user data released
    // guide end
    const std::string_view first_line = r.text().substr(0, r.text().find('\n'));
    std::printf("C++ report: %.*s\n", static_cast<int>(first_line.size()), first_line.data());
}
