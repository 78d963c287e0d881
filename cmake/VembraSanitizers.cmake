# -DVEMBRA_SANITIZE=address,undefined  or  -DVEMBRA_SANITIZE=thread
if(VEMBRA_SANITIZE)
  if(VEMBRA_SANITIZE MATCHES "thread" AND VEMBRA_SANITIZE MATCHES "address")
    message(FATAL_ERROR "thread and address sanitizers cannot be combined")
  endif()
  set(vembra_sanitizers ${VEMBRA_SANITIZE})
  if(VEMBRA_SANITIZE MATCHES "undefined")
    # GCC leaves a double that does not fit its integer type out of "undefined"; values read
    # from cards and files are converted like that.
    string(APPEND vembra_sanitizers ",float-cast-overflow")
  endif()
  add_compile_options(-fsanitize=${vembra_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${vembra_sanitizers})
endif()
