/* SPDX-License-Identifier: MIT */
/* A control-socket peer that does exactly what its steps say, byte for
 * byte: the operator tool's protocol seen from outside, with the misbehaviour
 * of a broken or hostile client.
 *
 *   console_peer PATH STEP...
 *     send:TEXT      writes TEXT (escapes \n \r \t \\ \xNN)
 *     send?:TEXT     writes TEXT if the server still takes it, silently
 *     repeat:N:TEXT  writes TEXT N times
 *     recv           reads one reply and prints "[status] text"
 *     eof            waits for the server to hang up, prints "eof"
 *     touch:FILE     creates FILE
 *     wait:FILE      waits until FILE exists
 *     sleep:MS       waits MS milliseconds
 *     close          hangs up at once
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

/* Connects one stream socket to the path in the first argument, then runs the remaining arguments
   in order as steps on that connection. Steps that send decode their text into one shared buffer
   and hand it to send_all with an explicit length, so the text may hold NUL bytes. Steps that read
   go through read_byte, which takes one byte per call and so never consumes part of a following
   reply. A failed send or a missing reply ends the run early with status 0, so what happened shows
   in the printed output; status 2 is kept for bad usage and unknown steps. */
static size_t decode(const char *in, char *out) {
    size_t n = 0;
    while (*in != '\0') {
        if (in[0] == '\\' && in[1] == 'n') {
            out[n++] = '\n', in += 2;
        } else if (in[0] == '\\' && in[1] == 'r') {
            out[n++] = '\r', in += 2;
        } else if (in[0] == '\\' && in[1] == 't') {
            out[n++] = '\t', in += 2;
        } else if (in[0] == '\\' && in[1] == '\\') {
            out[n++] = '\\', in += 2;
        } else if (in[0] == '\\' && in[1] == 'x' && in[2] != '\0' && in[3] != '\0') {
            char hex[3] = {in[2], in[3], 0};
            out[n++] = (char)strtol(hex, NULL, 16), in += 4;
        } else {
            out[n++] = *in++;
        }
    }
    return n;
}

/* Returns 1 once every byte is sent, 0 on failure. One send may take only part of the data, so the
   loop advances by what was accepted. MSG_NOSIGNAL turns a hung-up peer into an error return,
   where SIGPIPE would end the process before it could print anything. */
static int send_all(int fd, const char *data, size_t size, int quiet) {
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (!quiet) {
                printf("send: %s\n", strerror(errno));
            }
            return 0;
        }
        data += n;
        size -= (size_t)n;
    }
    return 1;
}

/* Returns 1 with a byte stored, and 0 for end of file, an error or the receive timeout that main
   sets; callers can't tell these apart. */
static int read_byte(int fd, char *c) {
    for (;;) {
        ssize_t n = recv(fd, c, 1, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n == 1;
    }
}

/* Expects a header line with status and length, then exactly that many bytes. For "0 3\nok\n" it
   reads status 0 and length 3, and prints "[0] ok" with the newline from the text itself. Returns
   0 if either part is incomplete. */
static int receive(int fd) {
    char header[40], *text;
    size_t n = 0, length, got = 0;
    int status;
    char c;
    /* The space check comes first, so a full header stops the loop without taking another byte off
       the socket. */
    while (n + 1 < sizeof header && read_byte(fd, &c) && c != '\n') {
        header[n++] = c;
    }
    header[n] = '\0';
    if (sscanf(header, "%d %zu", &status, &length) != 2) {
        printf("no reply (header [%s])\n", header);
        return 0;
    }
    text = malloc(length + 1);
    while (text != NULL && got < length && read_byte(fd, &text[got])) {
        ++got;
    }
    if (text == NULL || got < length) {
        printf("short reply\n");
        free(text);
        return 0;
    }
    text[length] = '\0';
    printf("[%d] %s", status, text);
    free(text);
    return 1;
}

/* Polls every 5 ms and has no limit of its own: it returns only when the file exists. */
static void wait_file(const char *path) {
    const struct timespec pause = {0, 5 * 1000 * 1000};
    while (access(path, F_OK) != 0) {
        nanosleep(&pause, NULL);
    }
}

int main(int argc, char **argv) {
    struct sockaddr_un address;
    struct timeval timeout = {20, 0};
    int fd, i;
    static char buffer[1 << 16];
    /* Unbuffered output lets a reader of stdout see each step's result while later steps still
       wait. */
    setvbuf(stdout, NULL, _IONBF, 0);
    if (argc < 2 || strlen(argv[1]) >= sizeof address.sun_path) {
        fprintf(stderr, "usage: console_peer PATH STEP...\n");
        return 2;
    }
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, argv[1]);
    if (connect(fd, (struct sockaddr *)&address, sizeof address) != 0) {
        printf("connect: %s\n", strerror(errno));
        return 0;
    }
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    for (i = 2; i < argc; ++i) {
        const char *step = argv[i];
        if (strncmp(step, "send:", 5) == 0) {
            if (!send_all(fd, buffer, decode(step + 5, buffer), 0)) {
                break;
            }
        } else if (strncmp(step, "send?:", 6) == 0) {
            send_all(fd, buffer, decode(step + 6, buffer), 1);
        } else if (strncmp(step, "repeat:", 7) == 0) {
            char *text;
            /* strtol leaves text at the colon after the count, so text + 1 is the payload:
               "repeat:3:ab" sends "ab" three times, six bytes. A failed send ends the repeats but
               not the steps after them. */
            long times = strtol(step + 7, &text, 10);
            size_t n = decode(text + 1, buffer);
            while (times-- > 0 && send_all(fd, buffer, n, 0)) {
            }
        } else if (strcmp(step, "recv") == 0) {
            if (!receive(fd)) {
                break;
            }
        } else if (strcmp(step, "eof") == 0) {
            char c;
            while (read_byte(fd, &c)) {
            }
            printf("eof\n");
        } else if (strncmp(step, "touch:", 6) == 0) {
            close(open(step + 6, O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        } else if (strncmp(step, "wait:", 5) == 0) {
            wait_file(step + 5);
        } else if (strncmp(step, "sleep:", 6) == 0) {
            const long ms = strtol(step + 6, NULL, 10);
            /* Splits milliseconds because tv_nsec must stay below one second: 1500 becomes 1 s and
               500000000 ns. */
            const struct timespec pause = {ms / 1000, (ms % 1000) * 1000 * 1000};
            nanosleep(&pause, NULL);
        } else if (strcmp(step, "close") == 0) {
            break;
        } else {
            fprintf(stderr, "unknown step %s\n", step);
            return 2;
        }
    }
    close(fd);
    return 0;
}
