# -DVEMBRA_SANITIZE=address,undefined  or  -DVEMBRA_SANITIZE=thread
if(VEMBRA_SANITIZE)
  if(VEMBRA_SANITIZE MATCHES "thread" AND VEMBRA_SANITIZE MATCHES "address")
    message(FATAL_ERROR "thread and address sanitizers cannot be combined")
  endif()
  add_compile_options(-fsanitize=${VEMBRA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VEMBRA_SANITIZE})
endif()
