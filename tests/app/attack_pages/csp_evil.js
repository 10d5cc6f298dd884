note("redirected script ran");
