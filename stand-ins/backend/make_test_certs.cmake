# Makes a throw-away test CA and a server certificate for 127.0.0.1/localhost
# signed by it. Usage: cmake -DOPENSSL=<openssl> -DOUT=<dir> -P make_test_certs.cmake
if(NOT OPENSSL OR NOT OUT)
    message(FATAL_ERROR "make_test_certs.cmake needs -DOPENSSL=… and -DOUT=…")
endif()
if(EXISTS ${OUT}/ca.pem AND EXISTS ${OUT}/server.pem AND EXISTS ${OUT}/server.key)
    return()
endif()
file(MAKE_DIRECTORY ${OUT})
file(CHMOD ${OUT} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(WRITE ${OUT}/server.ext
"basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
")
function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "openssl failed: ${err}")
    endif()
endfunction()
run(${OPENSSL} req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650
    -keyout ca.key -out ca.pem -subj "/CN=Marovane Fake Backend Test CA"
    -addext "basicConstraints=critical,CA:TRUE"
    -addext "keyUsage=critical,keyCertSign,cRLSign")
run(${OPENSSL} req -newkey rsa:2048 -nodes -sha256
    -keyout server.key -out server.csr -subj "/CN=localhost")
run(${OPENSSL} x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial
    -sha256 -days 825 -extfile server.ext -out server.pem)
file(REMOVE ${OUT}/server.csr ${OUT}/ca.srl)
file(CHMOD ${OUT}/ca.key ${OUT}/server.key PERMISSIONS OWNER_READ OWNER_WRITE)
