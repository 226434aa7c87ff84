# Writes the digest source from a built program: cmake -DPROGRAM= -DTEMPLATE= -DOUTPUT= -P
file(SHA256 "${PROGRAM}" PROGRAM_DIGEST)
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
