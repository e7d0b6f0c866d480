var secret = 'served for another path: /library/';
