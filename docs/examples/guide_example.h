/* SPDX-License-Identifier: MIT */
/* What the C and C++ parts of the user guide's example client share. */
#ifndef GUIDE_EXAMPLE_H
#define GUIDE_EXAMPLE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Reads sensor_id into *value: 0, or -EIO when the read fails. */
int read_sensor(int sensor_id, int *value);

/* The guide's C++ section, run after the module is initialised. */
void show_cpp_layer(void);

#ifdef __cplusplus
}
#endif

#endif
