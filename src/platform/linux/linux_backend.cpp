namespace qv::platform::linux_backend {}
