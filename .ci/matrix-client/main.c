/* SPDX-License-Identifier: MIT */
/* The executable: the check runs in it or in the client library it links. */
#include "matrix.h"

int main(void) {
    return matrix_check();
}
