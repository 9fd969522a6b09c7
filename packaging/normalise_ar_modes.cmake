# Run by cpack on each .deb it made: the modes in the ar headers of its three members are those of
# the files cpack wrote, so they follow the builder's umask (0664 under umask 002). They are set
# to 0644, what dpkg-deb writes, so the package's bytes do not depend on the umask.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND perl -e [[
    open(my $f, '+<', $ARGV[0]) or die "$ARGV[0]: $!";
    binmode $f;
    my $end = -s $f;
    for (my $at = 8; $at + 60 <= $end;) {
      seek($f, $at + 48, 0); read($f, my $size, 10);
      seek($f, $at + 40, 0); print $f '100644  ';
      $at += 60 + $size + ($size % 2);
    }
    close($f) or die "$ARGV[0]: $!";
  ]] "${package}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
