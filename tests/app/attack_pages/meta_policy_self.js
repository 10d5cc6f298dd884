note('self script ran');
