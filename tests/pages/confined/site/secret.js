var secret = 'the secret above the mapped folder and the page';
