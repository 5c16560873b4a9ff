/* SPDX-License-Identifier: MIT */
/* A program that declares no FIP, as /bin/true, built for the target. */
int main(void) {
    return 0;
}
