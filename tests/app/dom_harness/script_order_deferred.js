order.push("deferred");
