/* The least a one-process reader of a catalogue page does, as a baseline for toolcatalog-cli: its
 * own GET on loopback (HTTP/1.0, so the body ends when the connection does), memchr for each
 * '<' to find the links, name and address written to standard output, one row a line. It checks
 * no UTF-8, escapes nothing and keeps no more than a read's worth of the page.
 * usage: minimal_reader PORT PATH ROOT */
#define _GNU_SOURCE /* memmem */
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static char in[1 << 20], out[1 << 16];
static size_t kept, outUsed;

static void Put(const char* p, size_t n) {
  if (outUsed + n > sizeof out) {
    if (write(1, out, outUsed) != (ssize_t)outUsed) exit(1);
    outUsed = 0;
  }
  memcpy(out + outUsed, p, n); /* a field longer than the buffer is not met on these pages */
  outUsed += n;
}

/* Writes the rows of the links that lie whole in in[0, end); returns where the first unfinished
 * one begins (or the last bytes that may begin one). */
static size_t Rows(size_t end, const char* root) {
  static const char start[] = "<a href=\"";
  const size_t s = sizeof start - 1;
  size_t at = 0;
  for (char* lt; (lt = memchr(in + at, '<', end - at)) != NULL; at = lt - in + 1) {
    if ((size_t)(in + end - lt) < s) return lt - in;
    if (memcmp(lt, start, s) != 0) continue;
    char* target = lt + s;
    char* quote = memchr(target, '"', in + end - target);
    char* close = quote ? memchr(quote, '<', in + end - quote) : NULL;
    if (close == NULL || in + end - close < 4) return lt - in;
    if (quote[1] != '>' || memcmp(close, "</a>", 4) != 0) continue;
    Put(quote + 2, close - quote - 2), Put("\t", 1), Put(root, strlen(root));
    Put(target, quote - target), Put("\n", 1);
    lt = close + 3;
  }
  return end;
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {.sin_family = AF_INET, .sin_port = htons(atoi(argv[1]))};
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, (struct sockaddr*)&a, sizeof a) != 0) return 1;
  int n = snprintf(out, sizeof out, "GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", argv[2]);
  if (write(fd, out, n) != n) return 1;
  int body = 0;
  for (ssize_t got; (got = read(fd, in + kept, sizeof in - kept)) > 0;) {
    size_t end = kept + got, from = 0;
    if (!body) {
      char* head = memmem(in, end, "\r\n\r\n", 4);
      if (head == NULL) { kept = end; continue; }
      body = 1, from = head + 4 - in;
    }
    if (from > 0) memmove(in, in + from, end - from), end -= from;
    size_t rest = Rows(end, argv[3]);
    memmove(in, in + rest, end - rest), kept = end - rest;
  }
  if (outUsed > 0 && write(1, out, outUsed) != (ssize_t)outUsed) return 1;
  return 0;
}
