var secret = 'served for another host: cdn.example.test.evil';
