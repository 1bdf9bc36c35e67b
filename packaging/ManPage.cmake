# Makes the manual page from its scdoc text, compressed as Debian keeps manual pages.
#
#   cmake -DSCDOC=<scdoc> -DIN=<page.scd> -DOUT=<page.gz> -P ManPage.cmake
execute_process(COMMAND ${SCDOC} INPUT_FILE ${IN} OUTPUT_FILE ${OUT}.roff COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND gzip -9 -n -c ${OUT}.roff OUTPUT_FILE ${OUT} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${OUT}.roff)
