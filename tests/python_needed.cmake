# Included by the test scripts that run the catalogue generator: without a
# Python interpreter (PYTHON empty or ...-NOTFOUND) the check fails, saying why.
if(NOT PYTHON)
  message(FATAL_ERROR "python3 is needed to run ${GENERATOR}; install it (Debian: python3) "
    "and configure again")
endif()
