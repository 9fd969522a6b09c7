# Run by cpack before it packs: dpkg-shlibdeps, which cpack runs in the staging folder, reads
# debian/shlibs.local there before the system's shlibs files. The entry raises libcurl's minimum
# to the version whose options the fetcher sets, so that Depends names libcurl4 once.
file(WRITE "${CPACK_TEMPORARY_DIRECTORY}/debian/shlibs.local"
  "libcurl 4 libcurl4 (>= ${CPACK_TOOLCATALOG_CURL_MINIMUM})\n")
