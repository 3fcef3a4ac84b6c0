/* The anchor of the hang-up figures: what one hang-up must do at the least,
 * as a process of its own: open the log, lock it, append one record of 200
 * bytes, with --sync flush it to the disk (fdatasync), close it.
 * Usage: append_once [--sync] FILE [NODE]; the node, given as to a hang-up, is unused. */
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  char record[200];
  struct flock lock;
  int fd;
  int sync = argc > 1 && strcmp(argv[1], "--sync") == 0;
  if (argc - sync < 2 || argc - sync > 3) return 2;
  fd = open(argv[1 + sync], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return 1;
  memset(&lock, 0, sizeof lock);
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  memset(record, 'r', sizeof record);
  if (fcntl(fd, F_SETLKW, &lock) != 0 || write(fd, record, sizeof record) != sizeof record) {
    return 1;
  }
  if (sync && fdatasync(fd) != 0) return 1;
  return close(fd) == 0 ? 0 : 1;
}
