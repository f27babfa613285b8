// The unit the library's precompiled header is made with (see VelmoraPrecompiled.cmake).
