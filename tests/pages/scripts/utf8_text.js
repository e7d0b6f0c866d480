var utf8 = '日本 é';
